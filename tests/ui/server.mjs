// A static server for the pages on 127.0.0.1 with an ephemeral port; every answer
// carries the pages' content-security policy.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { policy, UI_DIR } from './csp.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Starts the server. put(path, body) serves an extra or replaced file (a test copy);
// intercept(path, referer) may answer a request with its own body instead.
export async function startServer({ root = UI_DIR, intercept } = {}) {
  const extra = new Map();
  const csp = policy(root);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const headers = { 'Content-Security-Policy': csp, 'Cache-Control': 'no-store' };
    // Chromium asks every site for an icon; the pages have none and the shell is never asked.
    if (path === '/favicon.ico') { res.writeHead(204, headers).end(); return; }
    let body = intercept ? intercept(path, req.headers.referer || '') : undefined;
    if (body === undefined) body = extra.get(path);
    if (body === undefined) {
      const file = normalize(join(root, path));
      if (!file.startsWith(normalize(root))) { res.writeHead(403, headers).end(); return; }
      try {
        body = await readFile(file);
      } catch {
        res.writeHead(404, headers).end();
        return;
      }
    }
    headers['Content-Type'] = TYPES[extname(path)] || 'application/octet-stream';
    res.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    policy: csp,
    put: (path, body) => extra.set(path, body),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
