!!NVts1.0
# The main image (a rectangle texture on unit 1, read in pixels) as it is.
StartPrelimPass;
SampleMap t1, RECT;
EndPass;
StartOutputPass;
FinalCombiner;
input.a = 0;
input.b = 0;
input.c = 0;
input.d = t1;
input.g = t1.a;
EndPass;
