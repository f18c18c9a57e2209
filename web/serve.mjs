// A static server for build/web on localhost (a secure context, which an
// AudioWorklet needs). Run as a program it serves on port 8000, or the port
// given, and prints the address; the tests import serve() and take a free
// port.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SITE = fileURLToPath(new URL('../build/web', import.meta.url));

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
    '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml',
    '.wav': 'audio/wav', '.png': 'image/png',
};

// Resolves to { url, close() } once the server listens.
export function serve(port = 0, host = '127.0.0.1') {
    const server = createServer((request, response) => {
        let path;
        try {
            path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
        } catch {
            response.writeHead(400).end();
            return;
        }
        let file = join(SITE, path);
        if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
        if (!file.startsWith(SITE) || !existsSync(file)) {
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
            return;
        }
        response.writeHead(200, {
            'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
            'Cache-Control': 'no-cache',
        });
        response.end(readFileSync(file));
    });
    return new Promise((listening, failed) => {
        server.once('error', failed);
        server.listen(port, host, () => listening({
            url: `http://${host}:${server.address().port}/`,
            close: () => new Promise((closed) => server.close(closed)),
        }));
    });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    if (!existsSync(join(SITE, 'index.html'))) {
        console.error('serve: build/web holds no site; run make web first');
        process.exit(1);
    }
    const port = Number(process.argv[2] ?? 8000);
    try {
        const { url } = await serve(port);
        console.log(`ZUR in the browser: ${url}  (Ctrl-C stops)`);
    } catch (error) {
        console.error(`serve: cannot listen on 127.0.0.1:${port}: ${error.code ?? error.message}`);
        process.exit(1);
    }
}
