#pragma once
// A rise out of quiet under single-stage expansion, as both phase vocoders follow it: the
// input's envelope from the rise's start as the frame that starts it holds it, and the gains
// that hold the overlap-add of the frames after it at the stretched envelope.

namespace ExpandedRise
{
/// Blocks of the envelope a frame keeps (the frame length over this is the block's length).
constexpr int blocks = 128;

/// Frames follow a rise's envelope only at analysis hops up to this fraction of a frame: at
/// longer hops fewer frames overlap, and the gains that make up for those lacking the rise grow
/// into an accent at its start.
constexpr int shortHopsPerFrame = 16;
inline bool hopsAreShort (int analysisHop, int frameLength) { return analysisHop <= frameLength / shortHopsPerFrame; }

/// Frames by which a later frame's rise may lie from where the rise's frame puts it: each finds
/// the rise's place to the nearest frame.
constexpr int risePlaceSlack = 1;

/// The envelope of `frame` (n frames) from `from` on: the largest sample up to the end of each
/// block of n / blocks frames, over the frame's largest, into envelope[0 ... blocks). Returns
/// the blocks written (0 when the block is empty, `from` lies past the frame or it is silent);
/// `blockLength` takes n / blocks.
int keepEnvelope (float* envelope, int& blockLength, const float* frame, int n, int from);

/// The running largest of `magnitude` (n frames, an envelope at every sample) from `from` on,
/// over its largest, one value per frame into envelope[0 ... n - from). Returns the values
/// written (0 when `from` lies outside the frame or it is silent).
int keepRunningEnvelope (float* envelope, const float* magnitude, int n, int from);

/// keepEnvelope's envelope at every frame from `from` on, each frame taking its block's value,
/// into envelope[0 ... n - from). Returns the values written (0 as keepEnvelope).
int keepBlockEnvelope (float* envelope, const float* frame, int n, int from);

/// The level of keepRunningEnvelope's or keepBlockEnvelope's envelope (`frames` values)
/// `fromStart` frames after the rise's start: 0 up to it, that of its frame, full past them.
float level (const float* envelope, int frames, float fromStart);

/// The largest magnitude of the n frames of `frame`.
float largestMagnitude (const float* frame, int n);
/// Frames from `from` (clamped to the frame) to the first sample of `frame` (n frames) at 90 %
/// of `largest`, its largest magnitude: a step reaches it within a cycle of its partials, a
/// fade-in only once faded.
int reachesFullAt (const float* frame, int n, int from, float largest);

/// How far a frame after the rise's takes its samples `fromStart` frames after the rise's start
/// in its own analysis: 0 before it, rising to 1 over a block. What its phases spread before the
/// rise is left out.
float ramp (int blockLength, float fromStart);

/// What the gains of a rise need: the windows' product (n frames), the hops, and where the rise
/// starts in frames from the centre of the frame that starts it.
struct Rise
{
    const float* windowProduct;
    int frameLength, analysisHop, synthesisHop, start;
    const float* envelope;  ///< the rise's envelope at every frame from its start (keepRiseEnvelopeFrom)
    int envelopeFrames;     ///< the values of `envelope`
    int blockLength;        ///< frames over which a frame after the rise's takes it in (ramp)
    int repeats = 1;  ///< output frames synthesised from each analysed frame (a cascade's stages)
};

/// Gains per output frame from the first frame of the rise's frame on (gains[0 ... count)),
/// for that frame and every frame after it: the output frame k hops after it holds the rise
/// where the analysed frame it comes from has it (k / repeats analysis hops on), and at each
/// place the summed window products times the envelope there should be (at the output's
/// speed from the rise's stretched place) over the products of the frames that hold the rise
/// times the envelope each holds (the ramp for frames of later analysed frames) is the gain
/// (RiseLift::gain), at most RiseLift::largestLift. Where no frame holds any of the rise the
/// gain is 1; where the rise should not have started yet it is 0. Returns the first index from
/// which every gain is 1.
int gains (const Rise& r, float* gains, int count);

/// A step out of quiet in a cascade, as one output hop holds it: the windows' product (n
/// frames), the hops, the output hops synthesised from each analysed frame, where the step
/// starts in frames from the centre of the analysed frame the hop comes from (every hop of a
/// later frame holds it an analysis hop further back), and which of that frame's repeats the
/// hop is (0 for its first).
struct CascadeStep
{
    const float* windowProduct;
    int frameLength, analysisHop, synthesisHop, repeats, start, repeat;
};

/// The window of that hop, from its synthesis window (n frames, in place): 0 up to the step's
/// start in its own analysis and up to where the step belongs at the whole factor, rising to 1
/// over a block from each (what the hop's phases spread before its own start, and what it
/// holds of the step too early, are left out); past both, the gain that holds the overlap-add
/// at the step's level: the summed window products over those of the hops that hold the step
/// there, each from its own start (ramped in likewise), at most RiseLift::largestLift. `total`
/// and `held` (n frames each) are working space.
void holdCascadeStep (const CascadeStep& step, float* window, float* total, float* held);
} // namespace ExpandedRise
