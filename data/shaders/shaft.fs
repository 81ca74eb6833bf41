!!ATIfs1.0
# A shaft slice: the spot's projected image (the cube map's +Y face, looked
# up along the direction in the light's space) times the drifting noise, in
# the shaft's colour; the slices are already cut to the spot's cone.
StartOutputPass;
SampleMap r0, t0.str;
SampleMap r1, t1.str;
MUL r1.2x.a, r0.b, r1.r;
MUL r0.a, r1, color0;
MOV r0.rgb, color0;
EndPass;
