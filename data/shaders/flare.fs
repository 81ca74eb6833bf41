!!ATIfs1.0
# The flare sprite tinted by the light's colour; alpha fades it.
StartOutputPass;
SampleMap r0, t0.str;
MUL r0, r0, color0;
EndPass;
