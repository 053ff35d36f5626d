e
texture Tex0;
technique tech_main
{
    pass P0
    {
		Texture[0] = <Tex0>;
        PixelShader = asm {
		  ps.1.0
		  def c0,1,1,1,0
		  tex t0
		  sub r0,c0,t0
		  mov r0.a,t0.a
		}; 
    }
}