e
texture Tex0;
technique tech_main
{
    pass P0
    {
		Texture[0] = <Tex0>;
        PixelShader = asm {
		  ps.1.0
		  def c0,0.299f,0.587f,0.114f,0
		  tex t0
		  dp3 r0.rgb,c0,t0
		  mov r0.a,t0.a
		};
    }
}