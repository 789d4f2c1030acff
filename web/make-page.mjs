// Writes korven.html: the page (web/page.html) with the module's script
// and the module itself, in base64, in place of its two marks.
// Usage: node make-page.mjs PAGE SCRIPT MODULE OUTPUT
import { readFileSync, writeFileSync } from 'node:fs';

const [pagePath, scriptPath, modulePath, outputPath] = process.argv.slice(2);
const page = readFileSync(pagePath, 'utf8');
const script = readFileSync(scriptPath, 'utf8');
const module = readFileSync(modulePath).toString('base64');

// Inside <script> nothing may close the element.
if (/<\/script/i.test(script)) {
  throw new Error(`${scriptPath} holds "</script", which would end the page's script`);
}
const marks = ['/*KORVEN_MODULE_SCRIPT*/', 'KORVEN_MODULE_BASE64'];
for (const mark of marks) {
  if (page.split(mark).length !== 2) {
    throw new Error(`${pagePath} must hold ${mark} once`);
  }
}
// Functions as replacements, so that no "$" in the script is read as a
// pattern.
const written = page
  .replace(marks[0], () => script)
  .replace(marks[1], () => module);
writeFileSync(outputPath, written);
