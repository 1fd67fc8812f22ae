N1 G20 G90
N2 G0 Z0.25
(comment)

/N3 X1
%
N4 G1 X1 (c) Y2
G21
G3 X0 Y0 R5
