!!NVts1.0
StartOutputPass;
Combiner;
input.e = t0;
