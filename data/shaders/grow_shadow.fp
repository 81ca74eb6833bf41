!!ARBfp1.0
# Grass and litter while shadows are on: the seed texture tinted by the grow place's colour and the light; the
# texture's alpha cuts the blades out (alpha test).
TEMP t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MUL result.color.xyz, t, fragment.color;
MOV result.color.w, t.w;
END
