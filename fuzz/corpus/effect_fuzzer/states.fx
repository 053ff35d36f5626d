etexture T;
float f = 0.5f;
dword d = 0x10;
vector v = {1, 0, 0.5, 1};
matrix m = {{1,0,0,0},{0,1,0,0},{0,0,1,0},{0,0,0,1}};
/* c */ technique a { pass p0 {
 AlphaBlendEnable = False; SrcBlend = One; DestBlend = InvSrcAlpha; CullMode = None;
 ColorOp[1] = Modulate; ColorArg1[1] = Texture | Complement; AddressU[1] = Clamp; MagFilter[1] = Linear;
 TexCoordIndex[1] = 0; AlphaRef = <d>; FogStart = <f>; Texture[1] = <T>;
 PixelShaderConstant[0] = <v>; PixelShaderConstant[1] = (1, 0, 0, 1); PixelShaderConstant[4] = <m>;
 PixelShader = NULL; }
 pass { } }
technique b { pass { } }
