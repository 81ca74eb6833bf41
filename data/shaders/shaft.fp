!!ARBfp1.0
# A shaft slice: bright on the cone's axis and fading to its rim (the cone
# coordinates x / y and z / y reach 1 at the rim), times the drifting noise,
# in the shaft's colour.
PARAM k = { 1.0, 0.0, 2.0, 0.0 };
TEMP l, r, noise, c;
RCP l.w, fragment.texcoord[0].y;
MUL l.xz, fragment.texcoord[0], l.w;
MUL r.x, l.x, l.x;
MAD r.x, l.z, l.z, r.x;
SUB r.x, k.x, r.x;
MAX r.x, r.x, k.y;
TEX noise, fragment.texcoord[1], texture[1], 2D;
MUL c.w, fragment.color.w, r.x;
MUL c.w, c.w, noise.x;
MUL c.w, c.w, k.z;
MOV c.xyz, fragment.color;
MOV result.color, c;
END
