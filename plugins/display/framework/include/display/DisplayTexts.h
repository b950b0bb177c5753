// The numbers of the framework's texts and dialog in a display plug-in's language module (the
// framework's fragment of every display plug-in's resource script).
#pragma once

namespace display_texts {
// Each number has to equal the one in the language module's resource script; changed here alone, a
// lookup finds another text or none.
inline constexpr unsigned kTextGeneratedSourceName = 1030;
inline constexpr unsigned kTextGeneratedSourceDescription = 1031;
inline constexpr unsigned kTextSecondsName = 1035;
// The time units do not run in order of length: years (1044) follow milliseconds (1043), and
// seconds stand apart at 1035, so a unit's number cannot be computed from its rank.
inline constexpr unsigned kTextDaysName = 1040;
inline constexpr unsigned kTextHoursName = 1041;
inline constexpr unsigned kTextMinutesName = 1042;
inline constexpr unsigned kTextMillisecondsName = 1043;
inline constexpr unsigned kTextYearsName = 1044;
inline constexpr unsigned kTextOtherMeasurementName = 1047;
inline constexpr unsigned kTextTimeMeasurementName = 1048;
inline constexpr unsigned kTextValueMeasurementName = 1049;
inline constexpr unsigned kTextUncertaintyPrefix = 1050;
inline constexpr unsigned kTextAttachAutomatic = 2000;
// Shares 2000 with kTextAttachAutomatic, which is thus the first entry of the range; the eleventh
// is 2000 + 10 = 2010, so a new text must not take a number in between.
inline constexpr unsigned kTextAttachFirst = 2000;  // 2000 .. 2010: the attach-mode entries
inline constexpr unsigned kTextDeleteNoteNo = 2020;
inline constexpr unsigned kTextDeleteNoteYes = 2021;
inline constexpr unsigned kTextDeleteNoteDetail = 2022;
inline constexpr unsigned kTextDeleteNoteQuestion = 2023;
inline constexpr unsigned kTextValuePair = 2039;
inline constexpr unsigned kTextDistanceAngle = 2040;
inline constexpr unsigned kTextDeltaYX = 2041;
inline constexpr unsigned kTextDeltaYXSlope = 2042;
inline constexpr unsigned kTextSlope = 2060;
inline constexpr unsigned kTextTooManyTimeParts = 2072;
inline constexpr unsigned kTextFitNote = 2076;
inline constexpr unsigned kTextDecoratedLabel = 2077;
inline constexpr unsigned kDialogNoteProperties = 245;
}  // namespace display_texts
