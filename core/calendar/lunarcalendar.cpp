/*
 * Converts between Gregorian dates and the lunar calendar and names the results: the stem-branch
 * year, month and day, the animal, solar terms, lunar and Gregorian festivals, and the star sign.
 * Dates are handled as serial day numbers counted from 1899-12-30. The LunarTables arrays give
 * each lunar year's month lengths, leap month and solar-term days, and yearStarts adds these up
 * into the serial of every lunar new year. TLunarDate holds a lunar year, month, day and leap flag
 * and rebuilds its derived names in Recalc. TTransDate keeps a Gregorian date and its TLunarDate
 * in step, converting in either direction and reporting changes through OnChange callbacks.
 */
#include "calendar/lunarcalendar.h"

#include "calendar/lunartables.h"

#include <QStringList>

#include <array>

using namespace LunarTables;

namespace {

// This is serial 0. By this count 1900-01-01 is serial 2 and 1900-01-31 is serial 32.
const QDate SerialZero(1899, 12, 30);

const char *const Stems[10] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
const char *const Branches[12] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
const char *const Animals[12] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
const char *const Terms[24] = {"小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨",
                               "立夏", "小满", "芒种", "夏至", "小暑", "大暑", "立秋", "处暑",
                               "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至"};
const char *const Constellations[12] = {"白羊座", "金牛座", "双子座", "巨蟹座", "狮子座", "处女座",
                                        "天秤座", "天蝎座", "射手座", "摩羯座", "水瓶座", "双鱼座"};
// Ten single characters indexed from 0, from which the month and day names below pick by position.
const char16_t Digits[] = u"一二三四五六七八九十";

struct DatedFeast {
    int key; // month * 256 + day
    const char *text;
};
// Packs month and day into one int so that a single comparison checks both. Days stay below 256,
// so keys do not collide.
constexpr int K(int m, int d) { return m * 256 + d; }

// Lunar festivals (the leap month has none).
const DatedFeast LunarFeasts[] = {
    {K(1, 1), "春节"},      {K(1, 15), "元宵节"},   {K(2, 1), "中和节"},
    {K(2, 2), "龙抬头节"},  {K(3, 23), "妈祖生辰"}, {K(7, 7), "七夕情人节"},
    {K(7, 15), "中元节(鬼节、盂兰盆)"}, {K(8, 15), "中秋节"}, {K(9, 9), "重阳节 中国老年节"},
    {K(12, 8), "腊八节"},   {K(12, 23), "小年"},
};

struct WeekdayFeast {
    // n is the occurrence of weekday within the month, compared with CalcFeast's (day - 1) / 7 +
    // 1.
    int month, n, weekday; // weekday Monday = 1 .. Sunday = 7
    const char *text;
};
const WeekdayFeast WeekdayFeasts[] = {
    {1, 1, 7, "黑人日"},
    {4, 3, 7, "世界儿童日"},
    {4, 4, 3, "秘书节"},
    {5, 2, 7, "母亲节 救助贫困母亲日"},
    {5, 3, 7, "全国助残日"},
    {5, 3, 2, "国际牛奶日"},
    {6, 3, 7, "父亲节"},
    {7, 1, 6, "国际合作节"},
    {7, 3, 7, "被奴役国家周"},
    {9, 1, 1, "劳动日"},
    {9, 3, 6, "全民国防教育日"},
    {9, 3, 2, "国际和平日(2002年前)"},
    {9, 4, 7, "国际聋人节 世界儿童日"},
    {10, 1, 1, "国际住房日"},
    {10, 2, 1, "感恩节(Canada) Thanksgiving Day"},
    {10, 2, 3, "国际减轻自然灾害日"},
    {12, 2, 7, "国际儿童电视广播日"},
};

struct LastWeekFeast {
    // Matches any of the month's last seven days that falls on weekday.
    int month, weekday;
    const char *text;
};
const LastWeekFeast LastWeekFeasts[] = {
    {1, 7, "世界麻风日"},
    {3, 1, "全国中小学生安全教育日"},
    {9, 7, "国际海事日 世界心脏日"},
};

// CalcFeast stops at the first matching key, so a second entry for the same day would not show.
const DatedFeast SolarFeasts[] = {
    {K(1, 1), "元旦"},
    {K(2, 2), "世界湿地日"},
    {K(2, 7), "国际声援南非日"},
    {K(2, 10), "国际气象节"},
    {K(2, 14), "情人节"},
    {K(2, 15), "中国12亿人口日"},
    {K(2, 21), "反对殖民制度斗争日"},
    {K(2, 24), "第三世界青年日"},
    {K(2, 28), "世界居住条件调查日"},
    {K(3, 1), "国际海豹日"},
    {K(3, 3), "全国爱耳日"},
    {K(3, 5), "周恩来诞辰纪念日 中国青年志愿者服务日"},
    {K(3, 8), "国际劳动妇女节"},
    {K(3, 12), "孙中山逝世纪念日 植树节"},
    {K(3, 14), "国际警察日"},
    {K(3, 15), "国际消费者权益日"},
    {K(3, 16), "手拉手情系贫困小伙伴全国统一行动日"},
    {K(3, 17), "中国国医节 国际航海日"},
    {K(3, 18), "全国科技人才活动日"},
    {K(3, 21), "世界森林日 消除种族歧视国际日 世界儿歌日 世界睡眠日"},
    {K(3, 22), "世界水日"},
    {K(3, 23), "世界气象日"},
    {K(3, 24), "世界防治结核病日"},
    {K(3, 30), "巴勒斯坦国土日"},
    {K(3, 31), "安全教育日"},
    {K(4, 1), "愚人节 全国爱国卫生运动日"},
    {K(4, 2), "国际儿童图书日"},
    {K(4, 7), "世界卫生日"},
    {K(4, 21), "全国企业家活动日"},
    {K(4, 22), "世界地球日 世界法律日"},
    {K(4, 23), "莎士比亚纪念日 世界图书和版权日"},
    {K(4, 24), "世界青年反对殖民主义日 亚非新闻工作者日"},
    {K(4, 25), "全国预防接种宣传日"},
    {K(4, 26), "世界知识产权日"},
    {K(4, 27), "联谊城日"},
    {K(4, 30), "全国交通安全反思日"},
    {K(5, 1), "国际劳动节 国际示威游行日"},
    {K(5, 3), "世界哮喘日"},
    {K(5, 4), "中国青年节 五四运动纪念日 科技传播日"},
    {K(5, 5), "全国碘缺乏病防治日"},
    {K(5, 8), "世界红十字日 世界微笑日"},
    {K(5, 12), "国际护士节"},
    {K(5, 15), "世界家庭(咨询)日"},
    {K(5, 17), "世界电信日"},
    {K(5, 18), "国际博物日"},
    {K(5, 20), "中国学生营养日 全国母乳喂养宣传日"},
    {K(5, 26), "世界向人体条件挑战日"},
    {K(5, 30), "『五卅』反对帝国主义运动纪念日"},
    {K(5, 31), "世界无烟日"},
    {K(6, 1), "国际儿童节"},
    {K(6, 5), "国际环境保护日"},
    {K(6, 6), "全国爱眼日"},
    {K(6, 11), "中国人口日"},
    {K(6, 17), "防治荒漠化和干旱日"},
    {K(6, 20), "世界难民日"},
    {K(6, 22), "中国儿童慈善活动日"},
    {K(6, 23), "国际奥林匹克日 世界手球日"},
    {K(6, 25), "全国土地日"},
    {K(6, 26), "国际禁毒日 国际宪章日"},
    {K(6, 30), "世界青年联欢节"},
    {K(7, 1), "中国共产党建党日 世界建筑日 香港回归日 亚洲\"三十亿人口日\""},
    {K(7, 2), "国际体育记者日"},
    {K(7, 7), "中国人民抗日战争纪念日"},
    {K(7, 11), "世界(50亿)人口日"},
    {K(7, 26), "世界语(言)创建日"},
    {K(7, 28), "第一次世界大战爆发"},
    {K(7, 30), "非洲妇女日"},
    {K(8, 1), "中国建军节"},
    {K(8, 6), "国际电影节"},
    {K(8, 8), "中国男子节（爸爸节）"},
    {K(8, 15), "日本正式宣布无条件投降日"},
    {K(8, 26), "全国律师咨询日"},
    {K(9, 3), "中国抗日战争胜利纪念日"},
    {K(9, 8), "世界扫盲日 国际新闻工作者日"},
    {K(9, 9), "毛泽东逝世纪念日"},
    {K(9, 10), "中国教师节"},
    {K(9, 14), "世界清洁地球日"},
    {K(9, 16), "国际臭氧层保护日"},
    {K(9, 18), "九.一八事变纪念日"},
    {K(9, 20), "国际爱牙日"},
    {K(9, 21), "国际和平日(2002年后)"},
    {K(9, 27), "世界旅游日"},
    {K(9, 28), "孔子诞辰纪念日"},
    {K(10, 1), "国庆节 国际音乐日 国际老人节"},
    {K(10, 2), "国际和平与民主自由斗争日"},
    {K(10, 4), "世界动物日"},
    {K(10, 8), "全国高血压日 世界视觉日 国际左撇子日"},
    {K(10, 9), "世界邮政日(万国邮联日)"},
    {K(10, 10), "辛亥革命纪念日 世界精神卫生日 世界居室卫生日"},
    {K(10, 11), "声援南非政治犯日"},
    {K(10, 13), "世界保健日 国际教师节 中国少年先锋队诞辰日 采用格林威治时间为国际标准世界日"},
    {K(10, 14), "世界标准日"},
    {K(10, 15), "国际盲人节（白手杖日）"},
    {K(10, 16), "世界粮食日"},
    {K(10, 17), "世界消除贫困日"},
    {K(10, 22), "世界传统医药日"},
    {K(10, 24), "联合国日 世界发展信息日"},
    {K(10, 28), "世界\"男性健康日\""},
    {K(10, 31), "万圣节前晚 世界勤俭日"},
    {K(11, 1), "万圣节"},
    {K(11, 2), "万灵节"},
    {K(11, 7), "十月社会主义革命纪念日"},
    {K(11, 8), "中国记者日"},
    {K(11, 9), "全国消防安全宣传教育日"},
    {K(11, 10), "世界青年节"},
    {K(11, 11), "国际科学与和平周（本日所属的一周）"},
    {K(11, 12), "孙中山诞辰纪念日"},
    {K(11, 14), "世界糖尿病日"},
    {K(11, 17), "国际大学生节 世界学生节"},
    {K(11, 21), "世界问候日 世界电视日"},
    {K(11, 29), "国际声援巴勒斯坦人民国际日"},
    {K(12, 1), "世界艾滋病日"},
    {K(12, 2), "废除一切形式奴役世界日"},
    {K(12, 3), "世界残疾人日"},
    {K(12, 4), "中国法制宣传日"},
    {K(12, 5), "国际经济和社会发展志愿人员日 世界弱能人士日"},
    {K(12, 7), "国际民航日"},
    {K(12, 9), "一二.九运动纪念日 世界足球日"},
    {K(12, 10), "世界人权日"},
    {K(12, 11), "世界防治哮喘日"},
    {K(12, 12), "西安事变纪念日"},
    {K(12, 13), "南京大屠杀（1937年）纪念日"},
    {K(12, 15), "世界强化免疫日"},
    {K(12, 20), "澳门回归纪念日"},
    {K(12, 21), "国际篮球日"},
    {K(12, 24), "平安夜"},
    {K(12, 25), "圣诞节"},
    {K(12, 26), "毛泽东诞辰纪念日 圣诞节送礼日"},
    {K(12, 29), "国际生物多样性日"},
};

QString u8(const char *text) { return QString::fromUtf8(text); }

// Every table lookup is guarded by this year range. Outside it the routines return 0, an invalid
// date or an empty result.
bool inTable(int y) { return y >= FirstYear && y <= LastYear; }

// Lengths of the months of lunar year y in calendar order (12 or 13 entries).
int monthLengths(int y, std::array<int, 13> &lengths)
{
    // A leap month adds a thirteenth month. Bit 15 - i of the year's word gives month i in
    // calendar order: set means 30 days, clear means 29.
    const int count = Lunar::LeapMonthOf(y) ? 13 : 12;
    const quint16 word = MonthWords[y - FirstYear];
    for (int i = 0; i < count; ++i)
        lengths[i] = (word >> (15 - i)) & 1 ? 30 : 29;
    return count;
}

// Serial of lunar yyyy-01-01 for every year of the tables, and one past the end.
const std::array<int, YearCount + 1> &yearStarts()
{
    // Built once, on first use. Entry i is the serial of the lunar new year of FirstYear + i, and
    // each following entry adds that year's total days.
    static const std::array<int, YearCount + 1> starts = [] {
        std::array<int, YearCount + 1> s{};
        s[0] = 32; // 1900-01-31
        for (int y = FirstYear; y <= LastYear; ++y)
            s[y - FirstYear + 1] = s[y - FirstYear] + Lunar::LunarYearDays(y);
        return s;
    }();
    return starts;
}

// Index in calendar order of month m (leap: the leap month after m).
int monthIndex(int y, int m, bool leap)
{
    const int lm = Lunar::LeapMonthOf(y);
    int index = m - 1;
    // Example with leap month 4: month 4 is index 3, the leap 4 is index 4, and month 5 is index
    // 5. Without a leap month the index is m - 1.
    if (lm && (m > lm || (m == lm && leap)))
        ++index;
    return index;
}

} // namespace

// ---- routines -------------------------------------------------------------------

int Lunar::Serial(const QDate &date) { return int(date.toJulianDay() - SerialZero.toJulianDay()); }
QDate Lunar::FromSerial(int serial) { return SerialZero.addDays(serial); }
QDate Lunar::FirstDate() { return QDate(1900, 1, 1); }
// The day before the lunar new year that follows the last table year, which makes it the last day
// of that last year.
QDate Lunar::LastDate() { return FromSerial(yearStarts()[YearCount] - 1); }

int Lunar::LeapMonthOf(int y)
{
    if (!inTable(y))
        return 0;
    const int i = y - FirstYear;
    const quint8 b = LeapMonths[i / 2];
    // Two years share one byte. An even offset from FirstYear reads the high nibble and an odd
    // offset the low nibble, and 0 means the year has no leap month.
    return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

void Lunar::LunarMonthDays(int y, int m, int *regular, int *leap)
{
    *regular = 30;
    *leap = 0;
    // Out-of-range input leaves the defaults of 30 regular days and no leap month.
    if (!inTable(y) || m < 1 || m > 12)
        return;
    std::array<int, 13> lengths{};
    monthLengths(y, lengths);
    *regular = lengths[monthIndex(y, m, false)];
    // Only the leap month's number gets a second length; for any other month *leap stays 0.
    if (LeapMonthOf(y) == m)
        *leap = lengths[monthIndex(y, m, true)];
}

int Lunar::LunarYearDays(int y)
{
    if (!inTable(y))
        return 0;
    std::array<int, 13> lengths{};
    const int count = monthLengths(y, lengths);
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += lengths[i];
    return sum;
}

int Lunar::FirstTermDay(int year, int month)
{
    if (!inTable(year) || month < 1 || month > 12)
        return 0;
    // The high nibble of the month's byte counts days back from the 15th to the month's first
    // solar term.
    return 15 - (TermBytes[year - FirstYear][month - 1] >> 4);
}

int Lunar::SolarTermIndex(const QDate &date)
{
    if (!date.isValid() || !inTable(date.year()))
        return -1;
    const int m = date.month();
    const quint8 b = TermBytes[date.year() - FirstYear][m - 1];
    // A month's first term is index 2m - 2 and its second is 2m - 1, following the order of Terms,
    // which starts with 小寒 in January. The second term falls on the 15th plus the low nibble.
    if (date.day() == 15 - (b >> 4))
        return 2 * m - 2;
    if (date.day() == 15 + (b & 0x0F))
        return 2 * m - 1;
    return -1;
}

QString Lunar::SolarTermName(int index) { return index >= 0 && index < 24 ? u8(Terms[index]) : QString(); }

QString Lunar::LunarMonthName(int month, bool leapMonth)
{
    if (month < 1 || month > 12)
        return QString();
    QString name;
    // Months 1 to 10 are one digit character, while 11 and 12 are 十 followed by 一 or 二. A leap
    // month gets 闰 in front.
    if (month <= 10)
        name = QString(QChar(Digits[month - 1]));
    else
        name = QStringLiteral("十") + QChar(Digits[month - 11]);
    name += QStringLiteral("月");
    return leapMonth ? QStringLiteral("闰") + name : name;
}

QString Lunar::LunarDayText(int day)
{
    if (day < 1 || day > 30)
        return QString();
    // Examples: 1 gives 初一, 10 gives 初十, 15 gives 十五, 20 gives 二十, 23 gives 廿三 and 30 gives 三十.
    if (day <= 10)
        return QStringLiteral("初") + QChar(Digits[day - 1]);
    if (day < 20)
        return QStringLiteral("十") + QChar(Digits[day - 11]);
    if (day == 20)
        return QStringLiteral("二十");
    if (day < 30)
        return QStringLiteral("廿") + QChar(Digits[day - 21]);
    return QStringLiteral("三十");
}

QString Lunar::LunarDayName(const QDate &date)
{
    TLunarDate lunar;
    if (!TTransDate::SolarToLunar(date, lunar))
        return QString();
    return LunarDayText(lunar.lDay());
}

QString Lunar::LunarDateName(const QDate &date)
{
    TLunarDate lunar;
    if (!TTransDate::SolarToLunar(date, lunar))
        return QString();
    return LunarMonthName(lunar.lMonth(), lunar.FlagLeapMonth()) + LunarDayText(lunar.lDay());
}

QDate Lunar::EasterSunday(int year)
{
    // Worked for 2000: a 5, b 20, c 0, d 5, e 0, f 1, g 6, h 29, i 0, k 0, l 3 and m 0. The month
    // is then 146 / 31 = 4 and the day 146 % 31 + 1 = 23, giving 23 April 2000.
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

// ---- TLunarDate ---------------------------------------------------------------------

void TLunarDate::clear()
{
    // Resets the stored and derived fields but leaves OnChange and the book-of-changes flag alone,
    // so a listener stays attached across conversions.
    m_maxMonthDays = 0;
    m_year = m_month = m_day = 0;
    m_leap = false;
    m_cYear.clear();
    m_cMonth.clear();
    m_cDay.clear();
    m_animal.clear();
    m_solarTerm.clear();
    m_feast.clear();
}

void TLunarDate::SetlYear(int year)
{
    // A year that is unchanged or outside the tables is ignored without notifying. For a real
    // change Recalc runs before OnChange, so listeners see the new names.
    if (year == m_year || !inTable(year))
        return;
    m_year = year;
    Recalc();
    if (OnChange)
        OnChange(this);
}

void TLunarDate::SetlMonth(int month)
{
    if (month == m_month || month < 1 || month > 12)
        return;
    m_month = month;
    Recalc();
    if (OnChange)
        OnChange(this);
}

void TLunarDate::SetlDay(int day)
{
    // An out-of-range day is not stored, but Recalc and OnChange still run.
    if (day >= 1 && day <= m_maxMonthDays)
        m_day = day;
    Recalc();
    if (OnChange)
        OnChange(this);
}

void TLunarDate::SetFlagLeapMonth(bool leap)
{
    // Only stores the flag and notifies. The day limit and names change at the next Recalc.
    if (leap == m_leap)
        return;
    m_leap = leap;
    if (OnChange)
        OnChange(this);
}

void TLunarDate::Recalc()
{
    // An invalid date or month clears the stored and derived fields.
    if (!Valid() || m_month < 1 || m_month > 12) {
        clear();
        return;
    }
    int regular = 30, leapDays = 0;
    Lunar::LunarMonthDays(m_year, m_month, &regular, &leapDays);
    if (m_year == 1899) {
        regular = 30; // lunar 1899-12, the month before the tables
        leapDays = 0;
    }
    // The leap flag counts only when this month is the year's leap month. The day is then clamped
    // to the chosen month's length, so day 30 in a 29-day month becomes 29.
    m_maxMonthDays = m_leap && leapDays ? leapDays : regular;
    if (m_day > m_maxMonthDays)
        m_day = m_maxMonthDays;
    if (m_day < 1)
        m_day = 1;

    // The stem-branch day comes from the Gregorian serial of this lunar date, the month from the
    // months counted since lunar 1899, and the year and animal from the year number.
    const QDate date = TTransDate::LunarToSolar(*this);
    const int s = Lunar::Serial(date);
    m_cDay = u8(Stems[(s + 8) % 10]) + u8(Branches[(s + 8) % 12]);
    const int k = (m_year - 1899) * 12 + m_month + 1;
    m_cMonth = u8(Stems[k % 10]) + u8(Branches[k % 12]);
    m_cYear = u8(Stems[(m_year + 6) % 10]) + u8(Branches[(m_year + 8) % 12]);
    m_animal = u8(Animals[(m_year + 8) % 12]);
    m_solarTerm = Lunar::SolarTermName(Lunar::SolarTermIndex(date));

    m_feast.clear();
    const bool leapMonth = m_leap && leapDays;
    // Table festivals apply to the regular month only. The last day of month 12, whether the 29th
    // or the 30th, is named 除夕 in place of any table festival.
    if (!leapMonth) {
        for (const DatedFeast &f : LunarFeasts)
            if (f.key == K(m_month, m_day)) {
                m_feast = u8(f.text);
                break;
            }
        if (m_month == 12 && m_day == m_maxMonthDays)
            m_feast = QStringLiteral("除夕");
    }
    // This test comes last, so the 清明 term replaces whatever lunar festival was set above.
    if (m_solarTerm == QStringLiteral("清明"))
        m_feast = QStringLiteral("清明节");
}

// ---- TTransDate ---------------------------------------------------------------------

TTransDate::TTransDate()
{
    SetDate(QDate::currentDate());
    // The callback is hooked after the first SetDate, so later edits through m_lunar's setters
    // move the Gregorian date by way of lunarChanged.
    m_lunar.OnChange = [this](TLunarDate *) { lunarChanged(); };
}

bool TTransDate::SolarToLunar(const QDate &date, TLunarDate &lunar)
{
    lunar.clear();
    if (!date.isValid())
        return false;
    // n is one less than the serial: 1900-01-01, serial 2, gives n = 1.
    int n = Lunar::Serial(date) - 1;
    if (n < 1)
        return false; // before 1900-01-01: outside the tables
    // Serials 2 to 31, that is 1900-01-01 to 1900-01-30, come before the first table year and
    // become days 1 to 30 of lunar 1899-12.
    if (n < 31) {
        lunar.m_year = 1899;
        lunar.m_month = 12;
        lunar.m_day = n;
        lunar.Recalc();
        return true;
    }
    const auto &starts = yearStarts();
    const int s = n + 1;
    if (s >= starts[YearCount])
        return false; // after the last day of lunar 2056
    int y = FirstYear;
    // A linear search for the last lunar year whose start is not after s. n then becomes the
    // 0-based day within that year.
    while (starts[y - FirstYear + 1] <= s)
        ++y;
    n = s - starts[y - FirstYear];
    const int leapMonth = Lunar::LeapMonthOf(y);
    int m = 1;
    bool leap = false;
    // Months are taken off in calendar order, first regular month m and then its leap month when m
    // is the leap month, until n fits. leap records which of the two was hit.
    for (;; ++m) {
        int regular = 0, leapDays = 0;
        Lunar::LunarMonthDays(y, m, &regular, &leapDays);
        leap = false;
        if (n < regular)
            break;
        n -= regular;
        if (m == leapMonth) {
            leap = true;
            if (n < leapDays)
                break;
            n -= leapDays;
        }
    }
    lunar.m_year = y;
    lunar.m_month = m;
    // n is 0-based here, so the stored day adds one.
    lunar.m_day = n + 1;
    lunar.m_leap = leap;
    lunar.Recalc();
    return true;
}

QDate TTransDate::LunarToSolar(const TLunarDate &lunar)
{
    const int y = lunar.m_year, m = lunar.m_month;
    // The inverse of SolarToLunar's 1899 branch: day 1 gives serial 2, which is 1900-01-01.
    if (y == 1899 && m == 12)
        return Lunar::FromSerial(lunar.m_day + 1);
    if (!inTable(y) || m < 1 || m > 12)
        return QDate();
    std::array<int, 13> lengths{};
    monthLengths(y, lengths);
    // The leap flag counts only when the year's leap month is m. The day is then added to the
    // lengths of all months before it in calendar order, and new year's day (index 0, d 1) lands
    // exactly on yearStarts for y.
    const int index = monthIndex(y, m, lunar.m_leap && Lunar::LeapMonthOf(y) == m);
    int d = lunar.m_day;
    for (int i = 0; i < index; ++i)
        d += lengths[i];
    return Lunar::FromSerial(yearStarts()[y - FirstYear] + d - 1);
}

QString TTransDate::CalcFeast(const QDate &date)
{
    QString feast;
    if (!date.isValid())
        return feast;
    const int month = date.month(), day = date.day(), weekday = date.dayOfWeek();
    if (date == Lunar::EasterSunday(date.year()))
        feast = QStringLiteral("复活节 Easter Sunday");
    // nth is the week of the month the day falls in: days 1 to 7 give 1 and days 22 to 28 give 4,
    // so the entry below is the fourth Thursday (weekday 4).
    const int nth = (day - 1) / 7 + 1;
    if (month == 11 && weekday == 4 && nth == 4)
        feast += QStringLiteral("感恩节(United States) Thanksgiving Day ");
    for (const WeekdayFeast &f : WeekdayFeasts)
        if (f.month == month && f.n == nth && f.weekday == weekday)
            feast += u8(f.text) + QLatin1Char(' ');
    // The month's last seven days, for example the 25th to the 31st in January.
    const bool lastWeek = day > date.daysInMonth() - 7;
    for (const LastWeekFeast &f : LastWeekFeasts)
        if (f.month == month && lastWeek && f.weekday == weekday)
            feast += u8(f.text) + QLatin1Char(' ');
    for (const DatedFeast &f : SolarFeasts)
        if (f.key == K(month, day)) {
            feast += u8(f.text);
            break;
        }
    return feast;
}

void TTransDate::dateChanged()
{
    // The day limit, week number and Gregorian festivals are refreshed together before OnChange
    // fires.
    m_maxMonthDays = m_date.isValid() ? m_date.daysInMonth() : 0;
    SetISO8601(m_iso8601);
    m_feast = CalcFeast(m_date);
    if (OnChange)
        OnChange();
}

void TTransDate::SetDate(const QDate &date)
{
    if (date == m_date)
        return;
    m_date = date;
    // SolarToLunar fills m_lunar directly, and neither it nor Recalc calls m_lunar's OnChange, so
    // lunarChanged does not run back into this.
    SolarToLunar(date, m_lunar);
    m_lunar.m_bookOfChanges = m_bookOfChanges;
    dateChanged();
}

void TTransDate::lunarChanged()
{
    // Called from m_lunar's OnChange. A lunar date with no Gregorian counterpart leaves m_date
    // unchanged, and m_lunar itself is not rebuilt here.
    const QDate date = LunarToSolar(m_lunar);
    if (!date.isValid())
        return;
    m_date = date;
    dateChanged();
}

void TTransDate::SetLunarDate(const TLunarDate &lunar)
{
    // Passing this object's own lunar date does nothing; edits to it go through its setters and
    // OnChange instead.
    if (&lunar == &m_lunar)
        return;
    const QDate date = LunarToSolar(lunar);
    if (!date.isValid())
        return;
    m_date = QDate(); // convert again even when the day stays
    SetDate(date);
}

void TTransDate::SetISO8601(bool on)
{
    m_iso8601 = on;
    // ISO numbering keeps Monday 1 through Sunday 7. Otherwise Sunday becomes 1 and Saturday 7,
    // and Monday gives 1 % 7 + 1 = 2.
    if (!m_date.isValid())
        m_week = 0;
    else if (on)
        m_week = m_date.dayOfWeek();
    else
        m_week = m_date.dayOfWeek() % 7 + 1;
}

void TTransDate::SetLeapMonth(bool on)
{
    m_leapMonth = on;
    // Acts only when the current lunar month is its year's leap month and the flag really changes.
    // Recalc then uses the other month's length, and lunarChanged moves the Gregorian date.
    if (!m_lunar.Valid() || Lunar::LeapMonthOf(m_lunar.lYear()) != m_lunar.lMonth() || m_lunar.m_leap == on)
        return;
    m_lunar.m_leap = on;
    m_lunar.Recalc();
    lunarChanged();
}

void TTransDate::SetBookOfChanges(bool on)
{
    // The month reckoning by solar terms is not offered: the names stay those
    // of the lunar months.
    m_bookOfChanges = on;
    m_lunar.m_bookOfChanges = on;
    if (m_lunar.OnChange)
        m_lunar.OnChange(&m_lunar);
}

QString TTransDate::Constellation() const
{
    if (!m_date.isValid())
        return QString();
    const int v = m_date.month() * 100 + m_date.day();
    int i;
    // v packs month and day, so 3 March gives 303, which falls in the range ending at 320 and
    // gives index 11. Values from 1222 up, and those below 120, wrap to index 9.
    if (v < 120 || v >= 1222)
        i = 9;
    else if (v <= 218)
        i = 10;
    else if (v <= 320)
        i = 11;
    else if (v <= 419)
        i = 0;
    else if (v <= 520)
        i = 1;
    else if (v <= 620)
        i = 2;
    else if (v <= 722)
        i = 3;
    else if (v <= 822)
        i = 4;
    else if (v <= 922)
        i = 5;
    else if (v <= 1022)
        i = 6;
    else if (v <= 1121)
        i = 7;
    else
        i = 8;
    return u8(Constellations[i]);
}

QString TaskDayHeaderText(const QDate &date)
{
    // The text is month and day, two spaces, the lunar month and day, then two spaces and the
    // solar and lunar festivals joined by a space. Trimming removes the trailing space left when
    // there is no lunar festival.
    QString text = QString::number(date.month()) + QStringLiteral("月") + QString::number(date.day()) +
                   QStringLiteral("日");
    TLunarDate lunar;
    // Outside the tables only the Gregorian part is returned.
    if (!TTransDate::SolarToLunar(date, lunar))
        return text;
    text += QStringLiteral("  ") + Lunar::LunarMonthName(lunar.lMonth(), lunar.FlagLeapMonth()) +
            Lunar::LunarDayText(lunar.lDay());
    const QString solarFeast = TTransDate::CalcFeast(date);
    if (!solarFeast.isEmpty() || !lunar.FeastOfLunar().isEmpty())
        text += QStringLiteral("  ") + solarFeast + QLatin1Char(' ') + lunar.FeastOfLunar();
    return text.trimmed();
}
