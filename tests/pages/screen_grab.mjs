// What a window of the program shows on the X server's screen, read back by
// its window id, and whether that is the page DevTools sees in it.
//
// The screen is read with ImageMagick's `import`, one plain read of the
// window's pixels. `xwd` is no judge here, neither with -root nor with -id: as
// soon as windows of more than one visual are on the screen (Qt's OpenGL
// windows use another visual than the root's), it reads the area visual by
// visual, and a window lying inside others of its visual (the look-up panel over
// the main and web windows) comes out solid black although the screen shows it.
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, windowGeometry } from './program.mjs';
import { missingTools, needsDisplay } from './lookup_support.mjs';

const missing = missingTools(['import', 'convert', 'xwininfo']);
// A test on a display of its own with a window manager (lookup_support.mjs)
// that reads the screen back.
export const needsScreen = { skip: needsDisplay.skip || (missing.length > 0 && `missing: ${missing.join(' ')}`) };

const BLOCK = 8; // pixels a side of the squares compared

function run(display, cmd, args) {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, maxBuffer: 256 * 1024 * 1024 });
}

// A picture in ImageMagick's 8-bit PPM, as { width, height, rgb }.
function fromPpm(ppm) {
  const head = /^P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 200).toString('latin1'));
  if (!head || head[3] !== '255') throw new Error('ImageMagick gave no 8-bit PPM picture');
  const [width, height] = [Number(head[1]), Number(head[2])];
  return { width, height, rgb: ppm.subarray(head[0].length, head[0].length + width * height * 3) };
}

// A PNG (a DevTools screenshot) as { width, height, rgb }.
function fromPng(png) {
  return fromPpm(execFileSync('convert', ['png:-', '-depth', '8', 'ppm:-'], { input: png, maxBuffer: 256 * 1024 * 1024 }));
}

// The program's visible window on `display` that holds `page`: as wide as the
// page's picture and at least as high (a menu bar may be above the page). The
// windows of the program differ in size; two of one size are an error.
export async function windowShowing(display, page) {
  const [width, height] = await page.evaluate(() => [window.innerWidth * devicePixelRatio, window.innerHeight * devicePixelRatio]);
  return waitFor(`the program's window of ${width}x${height}`, () => {
    let ids = [];
    try {
      ids = run(display, 'xdotool', ['search', '--onlyvisible', '--class', '^vexa-desktop$']).toString().trim().split('\n');
    } catch (e) {
      return null; // xdotool ends with 1 when nothing matches
    }
    const fitting = ids.filter((id) => {
      const g = windowGeometry(display, id);
      return g.width === width && g.height >= height;
    });
    if (fitting.length > 1) throw new Error(`${fitting.length} windows of the program fit the page`);
    return fitting[0];
  });
}

// The window `id` as the screen of `display` shows it.
export function grabWindow(display, id) {
  return fromPpm(run(display, 'import', ['-silent', '-window', String(id), '-depth', '8', 'ppm:-']));
}

// Saves `picture` (as grabWindow gives it) in the format the file's name says.
export function savePicture(picture, file) {
  const header = Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`, 'latin1');
  execFileSync('convert', ['ppm:-', file], { input: Buffer.concat([header, picture.rgb]) });
}

export function colourCount(picture) {
  const seen = new Set();
  for (let i = 0; i < picture.rgb.length; i += 3) seen.add((picture.rgb[i] << 16) | (picture.rgb[i + 1] << 8) | picture.rgb[i + 2]);
  return seen.size;
}

// Each square's mean colour and its detail (mean distance of its pixels from that mean).
function squares(picture, top) {
  const across = Math.floor(picture.width / BLOCK);
  const down = Math.floor((picture.height - top) / BLOCK);
  const out = [];
  for (let by = 0; by < down; by++) {
    for (let bx = 0; bx < across; bx++) {
      const mean = [0, 0, 0];
      const at = (x, y) => ((top + by * BLOCK + y) * picture.width + bx * BLOCK + x) * 3;
      for (let y = 0; y < BLOCK; y++) for (let x = 0; x < BLOCK; x++) for (let c = 0; c < 3; c++) mean[c] += picture.rgb[at(x, y) + c];
      for (let c = 0; c < 3; c++) mean[c] /= BLOCK * BLOCK;
      let detail = 0;
      for (let y = 0; y < BLOCK; y++) for (let x = 0; x < BLOCK; x++) for (let c = 0; c < 3; c++) detail += Math.abs(picture.rgb[at(x, y) + c] - mean[c]);
      out.push({ mean, detail: detail / (BLOCK * BLOCK * 3) });
    }
  }
  return out;
}

// How the picture of a window on the screen differs from the page's own
// picture, compared in squares of 8 pixels: a square differs when its mean
// colour or its detail (text, edges) does. The page sits at the bottom of the
// window (a menu bar may be above it), the full width.
export function compare(screen, page) {
  if (screen.width !== page.width || screen.height < page.height)
    throw new Error(`the window is ${screen.width}x${screen.height} on screen, its page ${page.width}x${page.height}`);
  const a = squares(screen, screen.height - page.height);
  const b = squares(page, 0);
  let differing = 0;
  let detailed = 0;
  let detailedDiffering = 0;
  for (let i = 0; i < b.length; i++) {
    const off = Math.max(...[0, 1, 2].map((c) => Math.abs(a[i].mean[c] - b[i].mean[c]))) > 24 || Math.abs(a[i].detail - b[i].detail) > 12;
    if (off) differing += 1;
    if (b[i].detail > 12) {
      detailed += 1;
      if (off) detailedDiffering += 1;
    }
  }
  return { colours: colourCount(screen), squares: b.length, differing, detailed, detailedDiffering };
}

// Whether the comparison says the screen shows the page: more than one colour,
// at most 2 squares in 100 different, and of the squares where the page has
// text or edges, at most 1 in 10.
export function showsPage(c) {
  return c.colours > 1 && c.differing <= c.squares * 0.02 && c.detailedDiffering <= c.detailed * 0.1;
}

// Waits until window `id` of `display` shows `page` (a puppeteer page) on the
// screen; gives { screen, shot, result }: the two pictures and their comparison.
// Fails with the numbers of the last comparison, the two pictures saved for a look.
export async function expectShowsPage(display, id, page, what, timeoutMs = 15000) {
  let last;
  try {
    await waitFor(`${what} on screen`, async () => {
      const screen = grabWindow(display, id);
      const shot = fromPng(await page.screenshot({ type: 'png' }));
      last = { screen, shot, result: compare(screen, shot) };
      return showsPage(last.result);
    }, timeoutMs);
  } catch (e) {
    if (!last) throw e;
    const base = join(tmpdir(), `vexa-${what.replace(/\W+/g, '-')}-${process.pid}`);
    savePicture(last.screen, `${base}-screen.png`);
    savePicture(last.shot, `${base}-page.png`);
    throw new Error(`${what} does not show its page on screen: ${JSON.stringify(last.result)} (pictures: ${base}-*.png)`);
  }
  return last;
}
