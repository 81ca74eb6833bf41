!!ATIfs1.0
# Grass and litter while shadows are on, drawn as without them (the
# projected shadow pass darkens the ground under them): the seed texture
# tinted by the grow place's colour and the light; the texture's alpha cuts
# the blades out (alpha test).
StartOutputPass;
SampleMap r0, t0.str;
MUL r0.rgb, r0, color0;
EndPass;
