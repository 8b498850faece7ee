#pragma once
// The layout markup engine: a tree of named sections with size limits, laid out by a row/column
// arranger, built from markup text and searched by path.
//
// Start with Section.h (the tree and its geometry), then BasicArranger.h (how space is shared),
// then Markup.h (the text that builds trees).
#include "ui/layout/Attributes.h"
#include "ui/layout/BasicArranger.h"
#include "ui/layout/Constants.h"
#include "ui/layout/Markup.h"
#include "ui/layout/MarkupTokens.h"
#include "ui/layout/Section.h"
#include "ui/layout/SizeConstraints.h"
#include "ui/layout/DebugOverlay.h"
#include "ui/layout/LayoutRoot.h"
