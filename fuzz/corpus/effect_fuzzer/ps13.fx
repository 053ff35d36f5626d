etechnique t
{ pass p { PixelShader = asm {
ps.1.3
tex t3
cmp r0, t3, c0, c1
dp4 r1, r0, t3
lrp r0, r1, t3, c7
}; } }
