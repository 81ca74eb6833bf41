!!NVts1.0
# A shaft slice: the spot's projected image (the cube map's +Y face, looked
# up along the direction in the light's space) times the drifting noise, in
# the shaft's colour; the slices are already cut to the spot's cone.
StartPrelimPass;
SampleMap t0, CUBE;
SampleMap t1, 2D;
EndPass;
StartOutputPass;
Combiner;
input.a.a = t0.b;
input.b.a = t1.b;
out.a = s0, discard, discard, 2x, none, false, false, false;
Combiner;
input.a.a = s0.a;
input.b.a = color0.a;
out.a = s0, discard, discard, none, none, false, false, false;
FinalCombiner;
input.d = color0;
input.g = s0.a;
EndPass;
