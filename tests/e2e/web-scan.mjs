// Drives the server's browser page in a headless Chromium the way a user does: waits for
// the scanner's title, picks a low resolution and colour, presses Scan and waits until
// the scanned picture is shown with its save link; then scans once more, in grey.
//
// Usage: node web-scan.mjs URL [SCREENSHOT.png]
//   The screenshot path may also come from $TARVIX_WEB_SCREENSHOT. Chromium is taken from
//   $CHROMIUM, else from `chromium` on PATH. Exits 0 on success, 1 with a message on
//   failure, 2 on bad usage.

import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

const STEP_MS = 20000;   // page load, scanner title, controls
const SCAN_MS = 60000;   // from pressing Scan to the picture in the page
const TOTAL_MS = 120000; // the whole run, whatever hangs

const [url, screenshotArg] = process.argv.slice(2);
if (!url) {
  console.error("usage: node web-scan.mjs URL [SCREENSHOT.png]");
  process.exit(2);
}
const screenshot = screenshotArg || process.env.TARVIX_WEB_SCREENSHOT || "";

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

// Fails with the step that did not happen in time, not with a bare time-out.
async function step(what, promise) {
  try {
    return await promise;
  } catch (e) {
    throw new Error(what + ": " + (e && e.message ? e.message.split("\n")[0] : e));
  }
}

// The page size in inches as the server reports it.
async function pageSize(page) {
  const reply = await page.request.get(new URL("/cmd?GETPAR", page.url()).href, { timeout: STEP_MS });
  const params = JSON.parse(await reply.text());
  const inches = (t) => parseFloat(String(t).replace(",", "."));
  return { width: inches(params.width), height: inches(params.height) };
}

// One scan with the page's own controls; returns the picture shown.
async function scan(page, resolution, mode, modeName) {
  await page.selectOption("#resolution", resolution);
  await page.check(`input[name=mode][value=${mode}]`);
  console.log(`scan: ${resolution} dpi, ${modeName}`);
  await step("pressing Scan", page.click("#scan", { timeout: STEP_MS }));

  // Done when the picture has loaded, the save link stands beside it and the page is
  // ready again; a failure message in the status box ends the wait early.
  const outcome = await step(
    "waiting for the scanned picture",
    page.waitForFunction(
      () => {
        const status = document.getElementById("status");
        if (status.classList.contains("bad") || status.classList.contains("warn"))
          return "failed: " + status.textContent;
        const img = document.querySelector("#result img");
        const link = document.querySelector("#result a[download]");
        const ready = !document.getElementById("scan").disabled;
        if (img && img.complete && img.naturalWidth > 0 && link && link.href && ready) return "ok";
        return false;
      },
      null,
      { timeout: SCAN_MS, polling: 250 },
    ),
  );
  const result = await outcome.jsonValue();
  if (result !== "ok") throw new Error("the page reports: " + result.slice("failed: ".length));

  // The picture as drawn, with the largest channel difference of its pixels: 0 for grey.
  const picture = await page.$eval("#result img", (i) => {
    const canvas = document.createElement("canvas");
    canvas.width = i.naturalWidth;
    canvas.height = i.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(i, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let spread = 0;
    for (let p = 0; p < data.length; p += 4)
      spread = Math.max(spread, Math.abs(data[p] - data[p + 1]), Math.abs(data[p + 1] - data[p + 2]));
    return { src: i.getAttribute("src"), width: i.naturalWidth, height: i.naturalHeight, spread };
  });
  const link = await page.$eval("#result a[download]", (a) => a.getAttribute("href"));
  console.log(`picture: ${picture.src} ${picture.width}x${picture.height} (colour spread ${picture.spread}), save link: ${link}`);
  if (link !== picture.src) throw new Error("the save link " + link + " is not the picture " + picture.src);
  if (mode === "ff" ? picture.spread > 8 : picture.spread < 64)
    throw new Error(`a ${modeName} scan gave a picture with colour spread ${picture.spread}`);
  // The whole page at the chosen resolution, give or take the rounding of each edge.
  const size = await pageSize(page);
  const wide = Math.round(size.width * Number(resolution));
  const high = Math.round(size.height * Number(resolution));
  if (Math.abs(picture.width - wide) > 2 || Math.abs(picture.height - high) > 2)
    throw new Error(`the picture is ${picture.width}x${picture.height}, the page at ${resolution} dpi ${wide}x${high}`);

  // The save link must hand over the picture itself.
  const saved = await page.request.get(new URL(link, page.url()).href, { timeout: STEP_MS });
  const type = saved.headers()["content-type"] || "";
  const body = await saved.body();
  if (!saved.ok() || body.length < 4 || body[0] !== 0xff || body[1] !== 0xd8)
    throw new Error(`the save link gives no JPEG (status ${saved.status()}, ${type}, ${body.length} bytes)`);
  return picture;
}

async function run() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error("no chromium: put it on PATH or set CHROMIUM");

  // Playwright gives every launch a new empty profile (--user-data-dir) and passes
  // --headless and --no-sandbox itself; the rest keeps Chromium off the network.
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 800, height: 900 } });
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    // The first two polls of the first scan fail as a dropped connection would: the page
    // must try again rather than give up on its scan.
    let pollsToFail = 2;
    await page.route(
      (u) => u.pathname === "/cmd" && u.search.toUpperCase().startsWith("?GETIMAGE"),
      (route) => (pollsToFail-- > 0 ? route.abort("connectionreset") : route.continue()),
    );

    await step("opening " + url, page.goto(url, { timeout: STEP_MS }));

    // The title arrives with the GETPAR reply; the Scan button is enabled with it.
    await step(
      "waiting for the scanner title",
      page.waitForFunction(
        () => {
          const t = document.getElementById("scanner")?.textContent || "";
          return t !== "" && !t.startsWith("asking") && !t.startsWith("(");
        },
        null,
        { timeout: STEP_MS },
      ),
    );
    const title = await page.textContent("#scanner");
    console.log("scanner: " + title);

    const resolutions = await page.$$eval("#resolution option", (os) => os.map((o) => o.value));
    const resolution = ["75", "100"].find((r) => resolutions.includes(r));
    if (!resolution) throw new Error("no low resolution offered: [" + resolutions.join(", ") + "]");

    const first = await scan(page, resolution, "sz", "colour");
    if (screenshot) {
      await page.screenshot({ path: screenshot, fullPage: true });
      console.log("screenshot: " + screenshot);
    }
    // The page must be ready for the next scan and show that one's picture.
    const second = await scan(page, resolution, "ff", "grey");
    if (second.src === first.src) throw new Error("the second scan still shows " + first.src);

    if (pageErrors.length) throw new Error("script errors in the page: " + pageErrors.join("; "));

    // A page that names no icon makes every browser ask for /favicon.ico, which the server
    // takes for a command and logs as bad parameters.
    const icon = await page.$eval('link[rel~="icon"]', (l) => l.getAttribute("href")).catch(() => null);
    if (icon === null || !icon.startsWith("data:"))
      throw new Error("the page names no icon of its own, so browsers ask the server for one");
    if (pollsToFail > 0) throw new Error("the page never polled");

    console.log("the scanned pictures are shown");
  } finally {
    await browser.close();
  }
}

const watchdog = setTimeout(() => {
  console.error("web-scan: gave up after " + TOTAL_MS / 1000 + " s");
  process.exit(1);
}, TOTAL_MS);

run().then(
  () => {
    clearTimeout(watchdog);
  },
  (e) => {
    console.error("web-scan: " + (e && e.message ? e.message : e));
    process.exit(1);
  },
);
