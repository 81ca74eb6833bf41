!!ATIfs1.0
# constants
StartConstants;
CONSTANT c0 = {1, 0.5, 0, 1};
CONSTANT c1 = 0.25;
EndConstants;
StartPrelimPass;
SampleMap r0, t0.str;
PassTexCoord r1, t1.stq_dq;
MAD r2.2x.sat, r0.bias.2x, c0.a, r1.neg;
EndPass;
StartOutputPass;
SampleMap r3, r2.str;
DOT3 r0.rgb, r3, color0.b;
LERP r0.a, c1, r0, color1;
EndPass;
