#pragma once
// The whole public interface of the UI engine.

#include "uiengine/computed_values.h"
#include "uiengine/context.h"
#include "uiengine/core.h"
#include "uiengine/document.h"
#include "uiengine/element.h"
#include "uiengine/event.h"
#include "uiengine/input.h"
#include "uiengine/interfaces.h"
#include "uiengine/painter.h"
#include "uiengine/plugin.h"
#include "uiengine/property.h"
#include "uiengine/stylesheet.h"
#include "uiengine/types.h"
