// Adds what stage 1 holds to the image; the module binds nothing there, so
// the stage reads opaque black and the image comes through unchanged in
// colour, with its alpha saturated by the stage's 1.
texture image;

technique tech_main
{
    pass p0
    {
        TexCoordIndex[1] = 0;
        PixelShader = asm
        {
            ps.1.1
            tex t0
            tex t1
            add r0, t0, t1
        };
    }
}
