!!ATIfs1.0
StartOutputPass;
SampleMap r0, t1.str;
MOV r0, r0;
EndPass;
