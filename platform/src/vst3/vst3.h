#pragma once
// All of our VST3 declarations.
#include "vst3/base.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/factory.h"
#include "vst3/processor.h"
#include "vst3/view.h"
