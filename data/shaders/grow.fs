!!ATIfs1.0
# The seed texture tinted by the grow place's colour and the light; the
# texture's alpha cuts the blades out (alpha test).
StartOutputPass;
SampleMap r0, t0.str;
MUL r0.rgb, r0, color0;
EndPass;
