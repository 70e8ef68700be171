#include "TimeZone.h"

#include <windows.h>

int TimeZoneBiasMinutes()
{
    // The system's zone, with the daylight or standard offset in force now.
    TIME_ZONE_INFORMATION tz{};
    switch (GetTimeZoneInformation(&tz)) {
    case TIME_ZONE_ID_DAYLIGHT:
        return int(tz.Bias + tz.DaylightBias);
    case TIME_ZONE_ID_STANDARD:
        return int(tz.Bias + tz.StandardBias);
    case TIME_ZONE_ID_UNKNOWN:
        return int(tz.Bias);
    default:
        return 0;
    }
}
