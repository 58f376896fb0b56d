export { loadFixture } from '../testing/x-answers';
