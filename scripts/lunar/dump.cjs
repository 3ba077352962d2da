// Prints the tables that scripts/lunar/generate.py turns into C++, as JSON:
//   months: for each lunar year 1900..2056 the month lengths in calendar
//           order (a leap month right after its regular month) and the leap
//           month (0 = none), read day by day from the year table of the
//           npm package `lunar`;
//   terms:  for each Gregorian year 1900..2056 the days of the 24 solar
//           terms, from the term table of the npm package `solarlunar`.
// Usage: node dump.cjs <folder holding node_modules>
'use strict';
const path = require('path');
const modules = path.join(process.argv[2], 'node_modules');
const lunar = require(path.join(modules, 'lunar'));
const solarlunarModule = require(path.join(modules, 'solarlunar'));
const solarlunar = solarlunarModule.default || solarlunarModule;

const months = {};
let day = new Date(Date.UTC(1900, 0, 31)); // lunar 1900-01-01
for (;;) {
  const l = lunar.toLunar({ year: day.getUTCFullYear(), month: day.getUTCMonth() + 1, day: day.getUTCDate() }).lunar;
  if (l.year > 2056)
    break;
  const year = (months[l.year] = months[l.year] || { leap: 0, days: [] });
  if (l.day === 1)
    year.days.push(0);
  year.days[year.days.length - 1] += 1;
  if (l.isLeapMonth)
    year.leap = l.month;
  day = new Date(day.getTime() + 86400000);
}

const terms = {};
for (let y = 1900; y <= 2056; y++) {
  terms[y] = [];
  for (let n = 1; n <= 24; n++)
    terms[y].push(solarlunar.getTerm(y, n));
}
process.stdout.write(JSON.stringify({ months, terms }));
