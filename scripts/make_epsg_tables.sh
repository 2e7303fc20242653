#!/usr/bin/env bash
# Writes pcs.csv and gcs.csv, the EPSG tables that '-epsg' and the state plane
# options look codes up in, from the projection database that Debian's
# proj-data package installs. Run by the build; the tables go beside the
# executable in serf/geo. Columns are those of the published EPSG tables for
# GeoTIFF tools; the tool reads them by their names.
# usage: make_epsg_tables.sh <proj.db> <output folder>
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <proj.db> <output folder>" >&2
  exit 2
fi
db=$1
out=$2
sqlite3=${SQLITE3:-sqlite3}
mkdir -p "$out"

# Projected systems: the linear unit is that of the first axis; the
# conversion's parameters keep the units EPSG gives them (sexagesimal degrees
# included), named in PARAMETER_UOM_n.
parameters=""
for n in 1 2 3 4 5 6 7; do
  parameters+=", c.param${n}_code AS PARAMETER_CODE_${n}, c.param${n}_value AS PARAMETER_VALUE_${n}"
  parameters+=", c.param${n}_uom_code AS PARAMETER_UOM_${n}"
done
"$sqlite3" -readonly -csv -header "$db" > "$out/pcs.csv.part" <<SQL
SELECT p.code AS COORD_REF_SYS_CODE,
       p.name AS COORD_REF_SYS_NAME,
       (SELECT a.uom_code FROM axis a
         WHERE a.coordinate_system_auth_name = p.coordinate_system_auth_name
           AND a.coordinate_system_code = p.coordinate_system_code
           AND a.coordinate_system_order = 1) AS UOM_CODE,
       p.geodetic_crs_code AS SOURCE_GEOGCRS_CODE,
       p.conversion_code AS COORD_OP_CODE,
       c.method_code AS COORD_OP_METHOD_CODE
       ${parameters},
       p.deprecated AS DEPRECATED
  FROM projected_crs p
  JOIN conversion_table c ON c.auth_name = p.conversion_auth_name AND c.code = p.conversion_code
 WHERE p.auth_name = 'EPSG' AND p.geodetic_crs_auth_name = 'EPSG'
 ORDER BY CAST(p.code AS INTEGER);
SQL

# Geographic systems with their datum, ellipsoid and prime meridian, and the
# most accurate Helmert transformation to WGS 84 that EPSG lists.
"$sqlite3" -readonly -csv -header "$db" > "$out/gcs.csv.part" <<'SQL'
SELECT g.code AS COORD_REF_SYS_CODE,
       g.name AS COORD_REF_SYS_NAME,
       g.datum_code AS DATUM_CODE,
       d.name AS DATUM_NAME,
       CASE WHEN d.prime_meridian_code = 8901 THEN g.datum_code END AS GREENWICH_DATUM,
       (SELECT a.uom_code FROM axis a
         WHERE a.coordinate_system_auth_name = g.coordinate_system_auth_name
           AND a.coordinate_system_code = g.coordinate_system_code
           AND a.coordinate_system_order = 1) AS UOM_CODE,
       d.ellipsoid_code AS ELLIPSOID_CODE,
       d.prime_meridian_code AS PRIME_MERIDIAN_CODE,
       h.method_code AS COORD_OP_METHOD_CODE,
       h.tx AS DX, h.ty AS DY, h.tz AS DZ,
       h.rx AS RX, h.ry AS RY, h.rz AS RZ,
       h.scale_difference AS DS,
       g.deprecated AS DEPRECATED
  FROM geodetic_crs g
  JOIN geodetic_datum d ON d.auth_name = g.datum_auth_name AND d.code = g.datum_code
  LEFT JOIN helmert_transformation_table h
    ON h.auth_name = 'EPSG' AND h.code =
       (SELECT t.code FROM helmert_transformation_table t
         WHERE t.auth_name = 'EPSG' AND t.deprecated = 0
           AND t.source_crs_auth_name = 'EPSG' AND t.source_crs_code = g.code
           AND t.target_crs_auth_name = 'EPSG' AND t.target_crs_code = 4326
         ORDER BY t.accuracy IS NULL, t.accuracy, CAST(t.code AS INTEGER) LIMIT 1)
 WHERE g.auth_name = 'EPSG' AND g.type = 'geographic 2D'
 ORDER BY CAST(g.code AS INTEGER);
SQL

# Whole tables or none: a build stopped half-way leaves no truncated table.
mv "$out/pcs.csv.part" "$out/pcs.csv"
mv "$out/gcs.csv.part" "$out/gcs.csv"
