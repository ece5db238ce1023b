/*
 * Wraps a VideoPipeline that is fed one frame at a time through a HandedFrames source. start
 * resolves the lut file and starts the pipeline. apply passes new settings in with a freshly
 * resolved table. process hands a frame to the source and takes the canvas back out.
 */
#include "gstreamer/element_chain.hpp"

namespace cinlume {

Result<std::unique_ptr<ElementChain>> ElementChain::start(const ElementSettings& settings) {
    std::unique_ptr<ElementChain> chain(new ElementChain());
    Result<std::shared_ptr<const LutTable>> table = chain->luts_.table_for(settings.lut_file);
    if (!table)
        return std::unexpected(std::move(table.error()));
    auto source = std::make_unique<HandedFrames>();
    // The raw pointer is taken before ownership of the source moves into the pipeline, which then
    // keeps the source alive.
    chain->source_ = source.get();
    chain->pipeline_ =
        std::make_unique<VideoPipeline>(settings.pipeline_settings(*table), std::move(source));
    if (Result<void> started = chain->pipeline_->start(); !started)
        return std::unexpected(std::move(started.error()));
    return chain;
}

Result<void> ElementChain::apply(const ElementSettings& settings) {
    Result<std::shared_ptr<const LutTable>> table = luts_.table_for(settings.lut_file);
    // A lut read failure returns before the pipeline is touched, which is how the chain keeps its
    // settings on an error.
    if (!table)
        return std::unexpected(std::move(table.error()));
    return pipeline_->apply_settings(settings.pipeline_settings(*table));
}

Result<Frame> ElementChain::process(Frame captured) {
    // Readies the pipeline, then hands the frame to the source the pipeline was built with, so
    // that the following process_frame works on it.
    pipeline_->get_ready();
    source_->hand(std::move(captured));
    Result<ProcessedFrame> processed = pipeline_->process_frame();
    if (!processed)
        return std::unexpected(std::move(processed.error()));
    return std::move(processed->canvas);
}

}  // namespace cinlume
