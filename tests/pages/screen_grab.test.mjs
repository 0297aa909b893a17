// The judge of the on-screen tests: what it takes for a window's picture on the
// screen to count as its page. A lenient judge would pass the faults those
// tests are there to catch: a black window, or a page drawn without its text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compare, showsPage } from './screen_grab.mjs';

const NAVY = [15, 33, 72];
const WIDTH = 160;
const HEIGHT = 96;

// A picture of `height` rows filled with `background`, then `paint(x, y)`
// giving the colour of some pixels (or nothing).
function picture(height, background, paint = () => null) {
  const rgb = Buffer.alloc(WIDTH * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const c = paint(x, y) ?? background;
      rgb.set(c, (y * WIDTH + x) * 3);
    }
  }
  return { width: WIDTH, height, rgb };
}

// Two lines of "text": light strokes on every other pixel.
const text = (x, y) => (y >= 16 && y < 32 && x >= 8 && x < 120 && (x + y) % 2 === 0 ? [232, 238, 252] : null);
const page = picture(HEIGHT, NAVY, text);
const MENU = 20;

const cases = [
  ['the page itself', picture(HEIGHT, NAVY, text), true],
  // The main window's menu bar sits above its page.
  ['the page under a menu bar', picture(HEIGHT + MENU, NAVY, (x, y) => (y < MENU ? [240, 240, 240] : text(x, y - MENU))), true],
  // A text caret blinking at the end of the field.
  ['the page with a caret', picture(HEIGHT, NAVY, (x, y) => (x === 121 && y >= 16 && y < 32 ? [255, 255, 255] : text(x, y))), true],
  ['a black window', picture(HEIGHT, [0, 0, 0]), false],
  ['a white window', picture(HEIGHT, [255, 255, 255]), false],
  ['the page without its text', picture(HEIGHT, NAVY), false],
  ['the text on another background', picture(HEIGHT, [255, 255, 255], text), false],
  ['the text a line lower', picture(HEIGHT, NAVY, (x, y) => text(x, y - 16)), false],
];

test('a window counts as showing its page only when its colours and text match the page', () => {
  for (const [name, screen, expected] of cases) {
    const result = compare(screen, page);
    assert.equal(showsPage(result), expected, `${name}: ${JSON.stringify(result)}`);
  }
});

test('a window of another size than its page is an error, not a match', () => {
  const narrow = { width: WIDTH - 8, height: HEIGHT, rgb: Buffer.alloc((WIDTH - 8) * HEIGHT * 3) };
  assert.throws(() => compare(narrow, page), /152x96 on screen, its page 160x96/);
  assert.throws(() => compare(picture(HEIGHT - 1, NAVY), page), /160x95 on screen/);
});
