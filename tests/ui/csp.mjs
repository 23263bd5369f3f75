// The pages' content-security policy. The overlay's one inline script is admitted by
// its SHA-256 hash; the desktop shell computes the same value from the same file.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const UI_DIR = fileURLToPath(new URL('../../ui/', import.meta.url));

// Returns the base64 SHA-256 of the text between pill.html's <script> and </script>.
export function inlineScriptHash(pillHtml) {
  const m = /<script>([\s\S]*?)<\/script>/.exec(pillHtml);
  if (!m) throw new Error('pill.html has no inline script');
  return createHash('sha256').update(m[1], 'utf8').digest('base64');
}

// Returns the policy header value for the pages in uiDir.
export function policy(uiDir = UI_DIR) {
  const hash = inlineScriptHash(readFileSync(uiDir + 'pill.html', 'utf8'));
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
    `media-src 'self' data:; script-src 'self' 'sha256-${hash}'`;
}
