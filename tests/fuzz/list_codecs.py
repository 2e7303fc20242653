#!/usr/bin/env python3
"""Lists the item codecs (compressor, item, version) that the compressed files
of a folder use, with how many files use each and one of them:
    tests/fuzz/list_codecs.py tests/fuzz/corpus/kpz
Reads only the header and the compressor record ("pakmor encoded", 22204)."""
import struct, sys, glob, collections
names={0:'BYTE',6:'POINT10',7:'GPSTIME11',8:'RGB12',9:'WAVEPACKET13',10:'POINT14',11:'RGB14',12:'RGBNIR14',13:'WAVEPACKET14',14:'BYTE14'}
seen=collections.defaultdict(list)
for f in sorted(glob.glob(sys.argv[1]+'/*')):
    d=open(f,'rb').read()
    if d[:4]!=b'LASF': continue
    hs=struct.unpack('<H',d[94:96])[0]; nv=struct.unpack('<I',d[100:104])[0]; pos=hs
    for _ in range(nv):
        if pos+54>len(d): break
        rid=struct.unpack('<H',d[pos+18:pos+20])[0]; rl=struct.unpack('<H',d[pos+20:pos+22])[0]
        if rid==22204:
            p=pos+54; comp=struct.unpack('<H',d[p:p+2])[0]; n=struct.unpack('<H',d[p+32:p+34])[0]
            for i in range(n):
                t,s,v=struct.unpack('<3H',d[p+34+6*i:p+40+6*i]); seen[(comp,names.get(t,t),v)].append(f.split('/')[-1])
        pos+=54+rl
for k in sorted(seen, key=str): print(k, len(seen[k]), seen[k][0])
