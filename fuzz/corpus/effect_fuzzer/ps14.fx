etechnique t
{ pass p { PixelShader = asm {
ps.1.4
def c5, -0.5, 1.0f, .25, 2
texcrd r1.rgb, t1
texld r0, t0
mul_x8 r2.rg, r0, c5.g
phase
texld r3, r1
add_d8 r0, r3_x2, r2.r
mov r0.a, c5
}; } }
