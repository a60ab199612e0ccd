// The UI's shaders for Direct3D 12, the counterpart of ui.vert and ui.frag,
// compiled at run time for shader model 5.0 (DXBC). Shader model 5.0 knows
// one register space, so the pipeline layout on Direct3D 12 is the one-set
// form: the immutable sampler in s1 and the texture in t2 of the same set;
// the pushed constants are root constants in b0.
//
// The pushed matrix is the engine's column-major matrix read as row-major,
// so the row-vector product equals the matrix times the column vector.
// Direct3D's clip space has y pointing up, as the projection expects: no
// flip here.

cbuffer gInput : register(b0) {
    row_major float4x4 transform;
    float2 translation;
};

SamplerState gSampler : register(s1);
Texture2D<float4> gTexture : register(t2);

struct VertexOutput {
    float4 position : SV_Position;
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
};

VertexOutput VSMain(float2 inPosition : POSITION, float4 inColor : COLOR0, float2 inTexCoord : TEXCOORD0) {
    VertexOutput output;
    output.position = mul(float4(inPosition + translation, 0.0, 1.0), transform);
    output.color = inColor;
    output.texCoord = inTexCoord;
    return output;
}

// The texture sampled at the vertex's coordinate, multiplied by the vertex
// colour.
float4 PSMain(VertexOutput input) : SV_Target {
    return gTexture.Sample(gSampler, input.texCoord) * input.color;
}
