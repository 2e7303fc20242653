// The abstract operation of the point transform: one change to a point, able
// to write itself back as option text. Operations are small final classes so
// the transform's per-point loop costs one call each.
#pragma once

#include <cstdint>
#include <string>

namespace tinrise {

class LAScoordinateQuantizer;
class LASpoint;
class LASpointOperation;

// The first real coordinate an operation could not store: the point's
// quantizer maps it beyond the 32-bit integers of the record. Operations
// note it where the transform that owns them looks after every point.
struct LAScoordinateOverflow {
  const LASpointOperation* operation = nullptr;  // null while none is noted
  int axis = 0;                                  // 0 x, 1 y, 2 z
  double value = 0.0;
  double scale_factor = 0.0, offset = 0.0;
};

class LASpointOperation {
 public:
  explicit LASpointOperation(const char* name) : operation_name(name) {}
  virtual ~LASpointOperation() = default;
  LASpointOperation(const LASpointOperation&) = delete;
  LASpointOperation& operator=(const LASpointOperation&) = delete;

  // The option name without its leading '-'.
  const char* name() const { return operation_name; }
  // Appends the operation as options followed by one blank; returns the
  // number of characters appended.
  int echo(std::string& buffer) const {
    const std::size_t start = buffer.size();
    append_echo(buffer);
    return static_cast<int>(buffer.size() - start);
  }
  virtual void append_echo(std::string& buffer) const = 0;
  virtual void apply(LASpoint& point) = 0;
  // Restores the starting state; only the random translation has one.
  virtual void reset() {}
  // Whether apply_to_records can stand in for apply: true for operations
  // that keep no state and read and change only fields of the POINT10 item
  // that LAS 1.4 points keep in the same place (coordinates, intensity, user
  // data, point source), as readers copy the changed bytes over those points.
  virtual bool changes_records() const { return false; }
  // Changes `count` stored records of `record_size` bytes that begin with the
  // POINT10 item exactly as apply would change the points read from them,
  // for coordinates quantized by `quantizer`.
  virtual void apply_to_records(std::uint8_t* records, std::uint32_t count, std::uint32_t record_size,
                                const LAScoordinateQuantizer& quantizer) {
    (void)records, (void)count, (void)record_size, (void)quantizer;
  }
  // Where the operation notes a coordinate that does not fit; none (the
  // default) when it is used without a transform.
  void note_overflows_in(LAScoordinateOverflow* report) { overflow_report = report; }

 protected:
  // Keeps the first coordinate that did not fit until the transform reports it.
  void note_overflow(int axis, double value, const LAScoordinateQuantizer& quantizer) const;

 private:
  LAScoordinateOverflow* overflow_report = nullptr;
  const char* operation_name;  // a literal: operations never own their names
};

}  // namespace tinrise
