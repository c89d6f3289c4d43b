/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const require = createRequire(import.meta.url);

// The animation runtime fetches its renderer from a fixed path; ship the
// package's own copy there so nothing is fetched from outside at run time.
function riveWasm(): Plugin {
  const wasmPath = require.resolve("@rive-app/canvas/rive.wasm");
  return {
    name: "tallomer-rive-wasm",
    configureServer(server) {
      server.middlewares.use("/rive/rive.wasm", (_req, res) => {
        res.setHeader("Content-Type", "application/wasm");
        res.end(readFileSync(wasmPath));
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "rive/rive.wasm", source: readFileSync(wasmPath) });
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), riveWasm()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "safari15",
    rollupOptions: {
      output: {
        // The rendering library (React and its DOM renderer) serves every view,
        // so it gets its own chunk that the page preloads beside the small entry;
        // the CommonJS interop helpers ride along with it.
        manualChunks(id) {
          if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id) || id.includes("commonjsHelpers")) return "react";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    // jsdom screens on a small, busy CI machine can take seconds to mount.
    testTimeout: 30_000,
    setupFiles: ["./src/testing/renderCounts.ts", "./vitest.setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
