!!ARBfp1.0
# The main image (a rectangle texture, read in pixels) as it is.
TEX result.color, fragment.texcoord[1], texture[0], RECT;
END
