!!NVts1.0
# Grass and litter while shadows are on, drawn as without them (the
# projected shadow pass darkens the ground under them): the seed texture
# tinted by the grow place's colour and the light; the texture's alpha cuts
# the blades out (alpha test).
StartPrelimPass;
SampleMap t0, 2D;
EndPass;
StartOutputPass;
Combiner;
input.a = t0;
input.b = color0;
out = s0, discard, discard, none, none, false, false, false;
FinalCombiner;
input.d = s0;
input.g = t0.a;
EndPass;
