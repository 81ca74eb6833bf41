!!ARBfp1.0
# The flare sprite tinted by the light's colour; alpha fades it.
TEMP c;
TEX c, fragment.texcoord[0], texture[0], 2D;
MUL result.color, c, fragment.color;
END
