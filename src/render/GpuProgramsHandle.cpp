/*
 * Forwards each handle call to the GpuPrograms it creates in its constructor and owns, so callers
 * never need a GL-dependent header themselves.
 */
#include "render/GpuProgramsHandle.h"

#include "render/Programs.h"

namespace vexo {

GpuProgramsHandle::GpuProgramsHandle() : programs_(std::make_unique<GpuPrograms>()) {}

GpuProgramsHandle::~GpuProgramsHandle() = default;

bool GpuProgramsHandle::init() { return programs_->init(); }

bool GpuProgramsHandle::ready() const { return programs_->ready(); }

void GpuProgramsHandle::warmUpPipeline() { programs_->warmUpPipeline(); }

void GpuProgramsHandle::release() { programs_->release(); }

}  // namespace vexo
