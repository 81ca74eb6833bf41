!!NVts1.0
# The seed texture tinted by the grow place's colour and the light; the
# texture's alpha cuts the blades out (alpha test).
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
