etechnique t
{ pass p { PixelShader = asm {
ps.1.1
tex t0
tex t1
mul_x2 r0, t0_bx2, 1-t1
add_sat r0.rgb, r0, -c1_bias
+mov_d2 r0.a, t0.b
mad r1, v0, c0.a, r0
cnd r0, r0.a, r1, t0
}; } }
