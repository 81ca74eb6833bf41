!!NVts1.0
# The flare sprite tinted by the light's colour; alpha fades it.
StartPrelimPass;
SampleMap t0, 2D;
EndPass;
StartOutputPass;
Combiner;
input.a = t0;
input.b = color0;
input.a.a = t0.a;
input.b.a = color0.a;
out = s0, discard, discard, none, none, false, false, false;
out.a = s0, discard, discard, none, none, false, false, false;
FinalCombiner;
input.d = s0;
input.g = s0.a;
EndPass;
