// KwCaption: a Motif manager that lays out its children as rows of a caption (on the left, in
// one column shared by every row) and a control. A separator takes a row of its own.
#pragma once

#include <Xm/Xm.h>

#ifndef KwNcaptionWidth
#define KwNcaptionWidth "captionWidth"
#define KwCCaptionWidth "CaptionWidth"
#define KwNreferenceCaptionWidth "referenceCaptionWidth"
#define KwCReferenceCaptionWidth "ReferenceCaptionWidth"
#define KwNreferenceWidget "referenceWidget"
#define KwNcaptionAlignment "captionAlignment"
#define KwCCaptionAlignment "CaptionAlignment"
#define KwRCaptionAlignment "CaptionAlignment"
#define KwNstretchHorizontal "stretchHorizontal"
#define KwCStretchHorizontal "StretchHorizontal"
#define KwNstretchVertical "stretchVertical"
#define KwCStretchVertical "StretchVertical"
#endif

// Values of the constraint "captionAlignment": where a caption sits within its row.
enum { caption_top = 0, caption_center = 1, caption_bottom = 2 };

extern WidgetClass kwCaptionWidgetClass;

// An unmanaged caption widget.
Widget KwCreateCaption(Widget parent, const char *name, ArgList args, Cardinal num_args);

// Turns the part-relative offsets of a class's synthetic resources into instance offsets.
void KwResolveAllSyntheticOffsets(WidgetClass widget_class, XmOffsetPtr offsets,
                                  XmOffsetPtr constraint_offsets);
void KwResolveSyntheticOffsets(WidgetClass widget_class, XmOffsetPtr offsets);
