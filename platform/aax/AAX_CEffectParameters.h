#pragma once
// Base of a plug-in's effect-parameters object: the reference count, the controller kept
// from Initialize, and the control-state chunk that stores every parameter's normalised
// value (the host's parameter state).

#include "platform/aax/AAX.h"

#include <atomic>
#include <vector>

class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
    /// ID of the chunk holding the parameter values.
    static constexpr AAX_CTypeID kControlStateChunkID = AAX_FourCC ('c', 't', 'l', 's');

    AAX_CEffectParameters() = default;
    AAX_CEffectParameters (const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator= (const AAX_CEffectParameters&) = delete;

    void AddRef() override;
    void Release() override;
    int GetReferenceCount() const { return references.load(); }

    AAX_Result Initialize (AAX_IController* controller) override;
    AAX_Result Uninitialize() override;
    AAX_IController* Controller() const { return controller; }

    AAX_Result SettleParameterChanges() override { return AAX_SUCCESS; }

    std::int32_t GetNumberOfChunks() const override { return 1; }
    AAX_Result GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_PlugInChunkHeader* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_PlugInChunkHeader* chunk) override;

protected:
    ~AAX_CEffectParameters() override = default;

private:
    std::vector<unsigned char> controlState() const;

    std::atomic<int> references { 1 };
    AAX_IController* controller = nullptr;
};
