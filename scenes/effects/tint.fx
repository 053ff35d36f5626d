// Tints an image towards a colour: the colour's weight is the float
// parameter "strength"; alpha is kept.
vector tint;
float strength;
texture image;

technique tech_main
{
    pass p0
    {
        PixelShaderConstant[0] = <tint>;
        PixelShaderConstant[1] = <strength>;
        PixelShader = asm
        {
            ps.1.4
            texld r0, t0
            mul r1, r0, c0
            lrp r0.rgb, c1.x, r1, r0
        };
    }
}
