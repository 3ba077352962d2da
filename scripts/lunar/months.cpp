// Prints the Chinese calendar's months for the lunar years 1899..2057 as
// "lunarYear month leap days" lines, read from ICU's Chinese calendar.
#include <unicode/ucal.h>
#include <cstdio>
#include <map>
#include <tuple>

int main()
{
    UErrorCode status = U_ZERO_ERROR;
    UCalendar *greg = ucal_open(u"UTC", -1, "en_US@calendar=gregorian", UCAL_GREGORIAN, &status);
    UCalendar *chin = ucal_open(u"UTC", -1, "zh_CN@calendar=chinese", UCAL_DEFAULT, &status);
    if (U_FAILURE(status))
        return 1;
    ucal_setGregorianChange(greg, -8.64e15, &status); // proleptic Gregorian throughout
    ucal_clear(greg);
    ucal_setDate(greg, 1899, UCAL_JANUARY, 1, &status);
    std::map<std::tuple<int, int, int>, int> days;
    for (;;) {
        // Each Gregorian day is looked up at noon UTC, twelve hours after its start.
        const UDate t = ucal_getMillis(greg, &status) + 12 * 3600e3;
        // The loop stops on the first day whose year passes 2058, so every day through the end of
        // 2058 is counted.
        if (ucal_get(greg, UCAL_YEAR, &status) > 2058)
            break;
        ucal_setMillis(chin, t, &status);
        // Each day adds one to the count of its key: the extended year less a fixed offset, the
        // month counted from 1, and the leap flag.
        const int ly = ucal_get(chin, UCAL_EXTENDED_YEAR, &status) - 2637;
        const int lm = ucal_get(chin, UCAL_MONTH, &status) + 1;
        const int leap = ucal_get(chin, UCAL_IS_LEAP_MONTH, &status);
        ++days[{ly, lm, leap}];
        ucal_add(greg, UCAL_DATE, 1, &status);
    }
    // ICU calls do nothing once status has failed, so this one check covers every call in the
    // loop.
    if (U_FAILURE(status))
        return 1;
    // The map keeps its keys ordered, so lines come out by year and then month, with a leap month
    // after the plain month of the same number.
    for (const auto &[k, n] : days)
        std::printf("%d %d %d %d\n", std::get<0>(k), std::get<1>(k), std::get<2>(k), n);
    return 0;
}
