!!ATIfs1.0
# comment to the end
StartOutputPass;
MOV r0, c0;
EndPass;
