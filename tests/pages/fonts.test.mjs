// The pages' type in the real program, in English and Chinese: on an English
// page quotes and the middle dot are drawn by a Latin font, narrower than a
// letter (a CJK font draws them full-width, about twice a letter, leaving a gap
// after "isn’t"); a Chinese page keeps them full-width, as Chinese text sets
// them; Chinese characters come from the CJK font on both; and text fields and
// buttons are drawn in the page's font rather than the engine's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { drawnWidths, needsService } from './program.mjs';
import { withService } from './shell_support.mjs';

const MARKS = ['’', '“', '·'];

// A page of each style sheet, and the line on it where a probe goes: a span
// with the marks, a letter and a Chinese character, in the line's own font.
// (The look-up panel's sheet is measured on its own text by its tests.)
const PAGES = [
  { page: 'meetings.html', line: '#meetings p' },
  { page: 'index.html?current=global', line: '.lead' },
];

async function probe(page, line, lang) {
  await page.waitForFunction((l) => document.documentElement.lang.startsWith(l), {}, lang);
  return drawnWidths(page, line, ['n', ...MARKS, '中'], ` n${MARKS.join('')}中`);
}

for (const lang of ['en', 'zh']) {
  test(`quotes and dots ${lang === 'en' ? 'narrow on an English page' : 'full-width on a Chinese page'}; fields in the page's font`, needsService, async () => {
    await withService({ lang }, async ({ page }) => {
      for (const { page: file, line } of PAGES) {
        await page.goto(`vexa://app/${file}`);
        await page.waitForSelector(line);
        const { widths, em } = await probe(page, line, lang);
        const seen = `${file}: ${JSON.stringify(widths)} at ${em}px`;
        for (const mark of MARKS) {
          if (lang === 'en') assert.ok(widths[mark] < widths.n, `${mark} narrower than n on ${seen}`);
          else assert.ok(widths[mark] > 0.9 * em, `${mark} full-width on ${seen}`);
        }
        assert.ok(Math.abs(widths['中'] - em) < 0.1 * em, `中 one em wide on ${seen}`);
      }

      // The deal-folder screen: its question box, check boxes and buttons.
      await page.goto('vexa://app/deals.html');
      await page.waitForSelector('textarea.question');
      const fields = await page.evaluate(() => {
        const body = getComputedStyle(document.body).fontFamily;
        const controls = [...document.querySelectorAll('input, textarea, select, button')];
        return {
          kinds: [...new Set(controls.map((c) => c.tagName.toLowerCase()))].sort(),
          other: controls.filter((c) => getComputedStyle(c).fontFamily !== body).map((c) => c.outerHTML.slice(0, 80)),
        };
      });
      assert.deepEqual(fields.kinds, ['button', 'input', 'textarea']);
      assert.deepEqual(fields.other, []);
    });
  });
}
