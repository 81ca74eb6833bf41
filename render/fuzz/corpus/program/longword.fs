!!ATIfs1.0
StartConstants;
CONSTANT c0 = {1.5.5, 2};
abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG;
