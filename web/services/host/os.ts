import { callService } from '../host-bridge';

/** The operating system's name: "Linux", "Windows_NT" or "Darwin". */
export function osType(): Promise<string> {
  return callService('os', 'os_type');
}
